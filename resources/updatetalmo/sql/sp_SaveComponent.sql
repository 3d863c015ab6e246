/*
Updated Stored Procedure 2.00 
*/
create procedure save_component
    @component_num varchar(100),
    @assessment_id varchar(100),
    @location varchar(100),
    @component_name varchar(50),
    @component_type varchar(50),
    @assessment_obj text
as
declare @oldCompNum varchar(100)
if not exists (select * from components
                where assessment_id = @assessment_id
                  and component_name = @component_name)
begin
    insert into components (component_num, assessment_id, location, component_name,
                            component_type, assessment_obj)
    values (@component_num, @assessment_id, @location, @component_name,
            @component_type, @assessment_obj)
end
else
begin
    /* Update Main Table */
    select @oldCompNum = component_num
      from components
     where assessment_id = @assessment_id
       and component_name = @component_name

    update components
       set location = @location,
           component_num = @component_num,
           component_type = @component_type
     where assessment_id = @assessment_id
       and component_name = @component_name

    update components
       set assessment_obj = @assessment_obj
     where assessment_id = @assessment_id
       and component_name = @component_name

    /* Update Connected Components and Criticalities */
    update conn_components
       set component_num = @component_num
     where component_num = @oldCompNum
       and assessment_id = @assessment_id

    update component_criticality
       set component_num = @component_num
     where component_num = @oldCompNum
       and assessment_id = @assessment_id
end
