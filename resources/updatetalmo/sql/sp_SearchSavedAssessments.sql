/*
Updated Stored Procedure 2.00 
*/
create procedure search_saved_assessments (
    @field varchar(30),
    @value varchar(100)
)
as
SET QUOTED_IDENTIFIER OFF
declare @buffer varchar(104)
set @buffer = '%' + ltrim(rtrim(@value)) + '%'
select components.component_name as component_name,
       components.component_num as component_num,
       components.location as component_location,
       components.component_type as component_type,
       components.assessment_obj as component_assessment_obj,
       assessments.assessment_id as id,
       assessments.start_timestamp as start_timestamp,
       assessments.completed as completed,
       assessments.bookmark as bookmark,
       assessments.primary_assessor as primary_assessor
  from assessments
 inner join components
    on assessments.assessment_id = components.assessment_id
 where assessments.assessment_id like @buffer
    or components.component_name like @buffer
    or components.component_num like @buffer
    or components.location like @buffer
    or components.assessment_obj like @buffer
